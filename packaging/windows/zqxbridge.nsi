; The Windows installer, made by scripts/package-windows with
;   makensis -INPUTCHARSET UTF8 -DVERSION=x.y.z -DSTAGE=DIR -DOUTFILE=FILE zqxbridge.nsi
; STAGE is the program's folder as it is installed (the same folder goes
; into the zip). Installs for the current user without administrator rights
; into a folder the user can write, since the program keeps ConFig.INI, its
; run log and its data files beside itself. The uninstaller removes only
; what the installer put there.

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

!define APPNAME "ZQXWEB"
!define APPTITLE "ZQXWEB 條碼比對"
!define PUBLISHER "zqxbridge"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APPNAME}"
!define RUNKEY "Software\Microsoft\Windows\CurrentVersion\Run"

Name "${APPTITLE}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${APPNAME}"
InstallDirRegKey HKCU "${UNINSTKEY}" "InstallLocation"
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

  WriteRegStr HKCU "${UNINSTKEY}" "DisplayName" "${APPTITLE}"
  WriteRegStr HKCU "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTKEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTKEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTKEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  !if /FileExists "${STAGE}\ZQXWEB.exe"
    WriteRegStr HKCU "${UNINSTKEY}" "DisplayIcon" "$INSTDIR\ZQXWEB.exe"
  !endif
  WriteRegDWORD HKCU "${UNINSTKEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTKEY}" "NoRepair" 1
SectionEnd

; The records folder one click away in the Start menu: the program keeps
; ConFig.INI, its data files and its run logs in its own folder.
Section "-Records folder shortcut"
  CreateDirectory "$SMPROGRAMS\${APPTITLE}"
  CreateShortcut "$SMPROGRAMS\${APPTITLE}\記錄與設定資料夾.lnk" "$INSTDIR"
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
; user's own, under HKCU Run; the uninstaller removes it.
!if /FileExists "${STAGE}\ZQXWEB.exe"
  Section /o "開機時自動啟動" SecAutostart
    WriteRegStr HKCU "${RUNKEY}" "${APPNAME}" '"$INSTDIR\ZQXWEB.exe"'
  SectionEnd
  Section "-AutostartOff"
    ${IfNot} ${SectionIsSelected} ${SecAutostart}
      DeleteRegValue HKCU "${RUNKEY}" "${APPNAME}"
    ${EndIf}
  SectionEnd
  Function .onInit
    ReadRegStr $0 HKCU "${RUNKEY}" "${APPNAME}"
    ${GetParameters} $1
    ClearErrors
    ${GetOptions} $1 "/AUTOSTART" $2
    ${If} $0 != ""
    ${OrIfNot} ${Errors}
      !insertmacro SelectSection ${SecAutostart}
    ${EndIf}
  FunctionEnd
!endif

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
  DeleteRegValue HKCU "${RUNKEY}" "${APPNAME}"
  DeleteRegKey HKCU "${UNINSTKEY}"
SectionEnd
