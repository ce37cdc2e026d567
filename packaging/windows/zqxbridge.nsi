; The Windows installer, made by scripts/package-windows with
;   makensis -INPUTCHARSET UTF8 -DVERSION=x.y.z -DSTAGE=DIR -DOUTFILE=FILE zqxbridge.nsi
; STAGE is the program's folder as it is installed (the same folder goes
; into the zip). Installs for the current user without administrator rights
; into a folder the user can write, since the program keeps ConFig.INI, its
; run log and its data files beside itself; or, chosen on a page or with
; /ALLUSERS, for every user of the machine into Program Files, as an
; administrator: a program there is one that reader services (zqxlink
; service install) can run, and the window then keeps each user's files in
; %LOCALAPPDATA%\ZQXWEB. The uninstaller removes only what the installer put
; there.

!ifndef VERSION | STAGE | OUTFILE
  !error "VERSION, STAGE and OUTFILE must be defined"
!endif

Target amd64-unicode
Unicode true
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"
!include "nsDialogs.nsh"

!define APPNAME "ZQXWEB"
!define APPTITLE "ZQXWEB 條碼比對"
!define PUBLISHER "zqxbridge"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APPNAME}"
!define RUNKEY "Software\Microsoft\Windows\CurrentVersion\Run"

Name "${APPTITLE}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${APPNAME}"
BrandingText "${APPTITLE} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1028 "ProductName" "${APPTITLE}"
VIAddVersionKey /LANG=1028 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1028 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1028 "FileDescription" "${APPTITLE} 安裝程式"
VIAddVersionKey /LANG=1028 "LegalCopyright" "Copyright (c) 2026 the zqxbridge authors, MIT"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!define MUI_LICENSEPAGE_TEXT_TOP "授權摘要在前，英文全文在後。"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE-SUMMARY.txt"
Page custom InstallModePage InstallModeLeave
!insertmacro MUI_PAGE_DIRECTORY
!if /FileExists "${STAGE}\ZQXWEB.exe"
  !define MUI_COMPONENTSPAGE_NODESC
  !insertmacro MUI_PAGE_COMPONENTS
!endif
!insertmacro MUI_PAGE_INSTFILES
!if /FileExists "${STAGE}\ZQXWEB.exe"
  !define MUI_FINISHPAGE_RUN "$INSTDIR\ZQXWEB.exe"
!endif
!insertmacro MUI_PAGE_FINISH

; The uninstaller's pages say what stays, and where.
!define RECORDS_STAY "設定檔 ConFig.INI、資料檔（*.txt）和執行記錄（ZQXWDB*.log）不會移除，仍保留在 $INSTDIR。"
!define MUI_UNCONFIRMPAGE_TEXT_TOP "將移除 ${APPTITLE} 的程式檔案。${RECORDS_STAY}"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "TradChinese"

; For whom: "1" when for every user of the machine (Program Files, the
; machine's Start menu and Apps & features), else for the user who runs it.
Var AllUsers
Var ForMeButton
Var ForAllButton
!define NEEDS_ADMIN "為所有使用者安裝或解除安裝 ${APPTITLE} 需要系統管理員權限：請以系統管理員身分執行。"

; Sets the folders and the registry root for the choice in $AllUsers. The
; programs go where the same kind of install was before, else into
; Program Files (all users) or %LOCALAPPDATA%\Programs, unless /D= named a
; folder ($DirGiven).
Var DirGiven
Function UseInstallMode
  ${If} $AllUsers == 1
    SetShellVarContext all
    ReadRegStr $1 HKLM "${UNINSTKEY}" "InstallLocation"
    StrCmp $1 "" 0 +2
      StrCpy $1 "$PROGRAMFILES64\${APPNAME}"
  ${Else}
    SetShellVarContext current
    ReadRegStr $1 HKCU "${UNINSTKEY}" "InstallLocation"
    StrCmp $1 "" 0 +2
      StrCpy $1 "$LOCALAPPDATA\Programs\${APPNAME}"
  ${EndIf}
  ${If} $DirGiven != 1
    StrCpy $INSTDIR $1
  ${EndIf}
FunctionEnd

; An all-users install needs an administrator: one started without that
; right starts itself again elevated (Windows asks), once; a silent one
; ends with exit code 5.
Function RequireAdminForAllUsers
  ${If} $AllUsers == 1
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "Admin"
      ${GetParameters} $1
      ClearErrors
      ${GetOptions} $1 "/ELEVATED" $2
      ${If} ${Silent}
      ${OrIfNot} ${Errors}
        MessageBox MB_ICONSTOP|MB_OK "${NEEDS_ADMIN}" /SD IDOK
        SetErrorLevel 5
        Quit
      ${EndIf}
      ExecShell "runas" "$EXEPATH" "/ALLUSERS /ELEVATED"
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

Function InstallModePage
  ${If} ${Silent}
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "安裝給誰" "選擇只為您自己安裝，或為這台電腦的所有使用者安裝。"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateRadioButton} 0 0 100% 12u "只為我安裝（不需要系統管理員權限）"
  Pop $ForMeButton
  ${NSD_CreateLabel} 12u 14u -12u 20u "裝到您自己的資料夾；設定與記錄放在程式旁邊。"
  Pop $0
  ${NSD_CreateRadioButton} 0 40u 100% 12u "為這台電腦的所有使用者安裝（需要系統管理員權限）"
  Pop $ForAllButton
  ${NSD_CreateLabel} 12u 54u -12u 40u "裝到 Program Files。讀取器要以 Windows 服務執行時請選這個；視窗程式的設定與記錄放在每位使用者自己的資料夾。"
  Pop $0
  ${If} $AllUsers == 1
    ${NSD_Check} $ForAllButton
  ${Else}
    ${NSD_Check} $ForMeButton
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function InstallModeLeave
  ${NSD_GetState} $ForAllButton $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $AllUsers 1
  ${Else}
    StrCpy $AllUsers 0
  ${EndIf}
  Call RequireAdminForAllUsers
  Call UseInstallMode
FunctionEnd

; A program file that cannot be opened for writing is in use: the installer
; and the uninstaller stop before they change anything, instead of leaving
; an old and a new program side by side.
!macro RefuseWhileRunning FILE
  ${If} ${FileExists} "$INSTDIR\${FILE}"
    ClearErrors
    FileOpen $0 "$INSTDIR\${FILE}" a
    ${If} ${Errors}
      MessageBox MB_ICONSTOP|MB_OK "$INSTDIR\${FILE} 正在執行，請先結束 ZQXWEB 和 zqxlink 再試一次。" /SD IDOK
      SetErrorLevel 3
      Quit
    ${EndIf}
    FileClose $0
  ${EndIf}
!macroend

; The files the installer puts into the program's folder, and nothing else:
; ConFig.INI, the run logs and the data files stay when it is removed.
; ZQXWEB.exe is in the folder when the build made it; the uninstaller removes
; it either way, as an earlier version may have installed it.
!macro ProgramFiles DO
  !if /FileExists "${STAGE}\ZQXWEB.exe"
    !insertmacro ${DO} "ZQXWEB.exe"
  !endif
  !insertmacro ${DO} "zqxlink.exe"
  !insertmacro ${DO} "zqxdev.exe"
!macroend
!macro AllProgramFiles DO
  !insertmacro ${DO} "ZQXWEB.exe"
  !insertmacro ${DO} "zqxlink.exe"
  !insertmacro ${DO} "zqxdev.exe"
!macroend
!macro DocumentFiles DO
  !insertmacro ${DO} "LICENSE.txt"
  !insertmacro ${DO} "LICENSE-SUMMARY.txt"
  !insertmacro ${DO} "THIRD-PARTY-NOTICES.txt"
  !insertmacro ${DO} "LGPL-2.1.txt"
!macroend

!macro InstallFile FILE
  File "${STAGE}\${FILE}"
!macroend
!macro RemoveFile FILE
  Delete "$INSTDIR\${FILE}"
!macroend

Section "-Install"
  !insertmacro AllProgramFiles RefuseWhileRunning
  SetOutPath "$INSTDIR"
  SetOverwrite on
  !insertmacro ProgramFiles InstallFile
  !insertmacro DocumentFiles InstallFile
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\${APPTITLE}"
  !if /FileExists "${STAGE}\ZQXWEB.exe"
    CreateShortcut "$SMPROGRAMS\${APPTITLE}\${APPTITLE}.lnk" "$INSTDIR\ZQXWEB.exe"
  !endif
  CreateShortcut "$SMPROGRAMS\${APPTITLE}\授權.lnk" "$INSTDIR\THIRD-PARTY-NOTICES.txt"

  WriteRegStr SHCTX "${UNINSTKEY}" "DisplayName" "${APPTITLE}"
  WriteRegStr SHCTX "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTKEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTKEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTKEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  !if /FileExists "${STAGE}\ZQXWEB.exe"
    WriteRegStr SHCTX "${UNINSTKEY}" "DisplayIcon" "$INSTDIR\ZQXWEB.exe"
  !endif
  WriteRegDWORD SHCTX "${UNINSTKEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTKEY}" "NoRepair" 1
SectionEnd

; The records folder one click away in the Start menu: the program keeps
; ConFig.INI, its data files and its run logs in its own folder. An
; all-users install keeps them in each user's own folder instead, which one
; shortcut for every user cannot name.
Section "-Records folder shortcut"
  ${If} $AllUsers != 1
    CreateDirectory "$SMPROGRAMS\${APPTITLE}"
    CreateShortcut "$SMPROGRAMS\${APPTITLE}\記錄與設定資料夾.lnk" "$INSTDIR"
  ${EndIf}
SectionEnd

; The readers that run as Windows services from this folder's zqxlink.exe
; (zqxlink service install) are stopped and removed before the programs go;
; their folders stay. Removing a service needs an administrator: without one
; the uninstaller stops here and changes nothing.
Section "-un.ReaderServices"
  ${If} ${FileExists} "$INSTDIR\zqxlink.exe"
    nsExec::ExecToLog '"$INSTDIR\zqxlink.exe" service uninstall --all'
    Pop $0
    ; "error": the program does not start, so no service can run it either.
    ${If} $0 != 0
    ${AndIf} $0 != "error"
      MessageBox MB_ICONSTOP|MB_OK "無法停止並移除 zqxlink 的讀取器服務，請以系統管理員身分執行解除安裝。" /SD IDOK
      SetErrorLevel 4
      Quit
    ${EndIf}
  ${EndIf}
SectionEnd

; "開機時自動啟動": off unless the user ticks it (or passes /AUTOSTART to a
; silent install); an update keeps the choice made before. The entry is the
; user's own, under HKCU Run (for an all-users install HKLM Run, for every
; user); the uninstaller removes it.
!if /FileExists "${STAGE}\ZQXWEB.exe"
  Section /o "開機時自動啟動" SecAutostart
    WriteRegStr SHCTX "${RUNKEY}" "${APPNAME}" '"$INSTDIR\ZQXWEB.exe"'
  SectionEnd
  Section "-AutostartOff"
    ${IfNot} ${SectionIsSelected} ${SecAutostart}
      DeleteRegValue SHCTX "${RUNKEY}" "${APPNAME}"
    ${EndIf}
  SectionEnd
!endif

Function .onInit
  ; Before anything changes it, $INSTDIR is the default or what /D= said.
  ${If} $INSTDIR != "$LOCALAPPDATA\Programs\${APPNAME}"
    StrCpy $DirGiven 1
  ${EndIf}
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/ALLUSERS" $2
  ${IfNot} ${Errors}
    StrCpy $AllUsers 1
  ${EndIf}
  Call RequireAdminForAllUsers
  Call UseInstallMode
  !if /FileExists "${STAGE}\ZQXWEB.exe"
    ReadRegStr $0 SHCTX "${RUNKEY}" "${APPNAME}"
    ${GetParameters} $1
    ClearErrors
    ${GetOptions} $1 "/AUTOSTART" $2
    ${If} $0 != ""
    ${OrIfNot} ${Errors}
      !insertmacro SelectSection ${SecAutostart}
    ${EndIf}
  !endif
FunctionEnd

; The uninstaller works where its install was made: the machine's when the
; machine's Apps & features entry names its folder, which needs an
; administrator (exit code 5 without one).
Function un.onInit
  ReadRegStr $0 HKLM "${UNINSTKEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    SetShellVarContext all
    UserInfo::GetAccountType
    Pop $1
    ${If} $1 != "Admin"
      MessageBox MB_ICONSTOP|MB_OK "${NEEDS_ADMIN}" /SD IDOK
      SetErrorLevel 5
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  !insertmacro AllProgramFiles RefuseWhileRunning
  !insertmacro AllProgramFiles RemoveFile
  !insertmacro DocumentFiles RemoveFile
  Delete "$INSTDIR\uninstall.exe"
  ; Only when it is empty: what the program wrote stays.
  RMDir "$INSTDIR"
  ${If} ${FileExists} "$INSTDIR\*.*"
    DetailPrint "${RECORDS_STAY}"
  ${EndIf}

  RMDir /r "$SMPROGRAMS\${APPTITLE}"
  DeleteRegValue SHCTX "${RUNKEY}" "${APPNAME}"
  DeleteRegKey SHCTX "${UNINSTKEY}"
SectionEnd
