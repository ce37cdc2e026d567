// The message catalogue: ZQX_MESSAGE(name, Traditional Chinese, English), one
// line per message. {1}..{9} stand for the arguments, the same ones in both
// texts. Every Chinese text says what to do about it. Included by
// platform/Messages.h and Messages.cpp only, each time with its own
// ZQX_MESSAGE.
// NOLINTBEGIN

// Data sources
ZQX_MESSAGE(FileNotFound, "找不到檔案 {1}。請確認檔案還在，或到「資料庫」頁重新選擇檔案。", "File not found: {1}")
ZQX_MESSAGE(NotAFile, "{1} 不是檔案。請到「資料庫」頁選擇一個檔案。", "Not a file: {1}")
ZQX_MESSAGE(FileUnreadable, "無法讀取檔案 {1}：{2}。請確認檔案沒有被其他程式開啟，且可以讀取。", "Cannot read {1}: {2}")
ZQX_MESSAGE(FileInUse, "無法開啟檔案 {1}，檔案可能正被其他程式（例如 Excel 或 Access）開啟。請關閉該程式後再試。", "Cannot open {1}")
ZQX_MESSAGE(NotExcelWorkbook, "{1} 不是 Excel 97-2003 活頁簿（.xls）。請在 Excel 中另存為「Excel 97-2003 活頁簿」，或到「資料庫」頁選擇其他檔案。", "Not an Excel 97-2003 workbook: {1}")
ZQX_MESSAGE(WorkbookProtected, "活頁簿 {1} 有密碼保護。請在 Excel 中移除密碼後再試。", "The workbook {1} is protected by a password")
ZQX_MESSAGE(NotAccessDatabase, "{1} 不是 Access 資料庫（.mdb）。請到「資料庫」頁選擇其他檔案。", "Not an Access database: {1}")
ZQX_MESSAGE(FileChangedWhileRead, "資料庫 {1} 在讀取時被修改，請再試一次。", "The database {1} changed while it was being read; try again")
ZQX_MESSAGE(TableNotFound, "在 {2} 中找不到資料表「{1}」（其中的資料表：{3}）。請到「比對」頁重新選擇資料表。", "Table '{1}' not found in {2}; its tables: {3}")
ZQX_MESSAGE(TableNotFoundNoTables, "在 {2} 中找不到資料表「{1}」，這個檔案沒有任何資料表。請到「資料庫」頁選擇其他檔案。", "Table '{1}' not found in {2}, which has no tables")
ZQX_MESSAGE(ColumnNotFound, "資料表「{2}」中找不到欄位「{1}」。請到「比對」頁重新選擇欄位。", "Column '{1}' not found in table '{2}'")
ZQX_MESSAGE(FieldNotFoundInRow, "查詢結果中找不到欄位「{1}」。請到「比對」頁重新選擇回傳欄位。", "Field '{1}' not found")
ZQX_MESSAGE(FieldNotFound, "資料表「{2}」中找不到回傳欄位「{1}」。請到「比對」頁重新選擇回傳欄位。", "Field '{1}' not found in table '{2}'")
ZQX_MESSAGE(ProviderUnsupported, "不支援的資料提供者「{1}」。請到「資料庫」頁按「定義」修改連接字串。", "Provider '{1}' is not supported")
ZQX_MESSAGE(ConnectionStringMalformed, "連接字串格式錯誤（{1}）。請到「資料庫」頁按「定義」修正。", "The connection string is not well formed: {1}")
ZQX_MESSAGE(ConnectionStringNoSource, "連接字串沒有指定資料來源（Data Source）。請到「資料庫」頁選擇檔案或按「定義」修正。", "The connection string names no Data Source")
ZQX_MESSAGE(ConnectionStringUnset, "尚未設定連接字串。請到「資料庫」頁選擇資料來源。", "No connection string is set")
ZQX_MESSAGE(ConnectionStringSeconds, "連接字串中的 {1} 必須是 0 到 86400 的整數秒數。請到「資料庫」頁按「定義」修正。", "{1} must be a whole number of seconds from 0 to 86400")
ZQX_MESSAGE(DataLinkUnreadable, "無法讀取資料連結檔 {1}。請確認檔案還在且可以讀取。", "Cannot read the data link file '{1}'")
ZQX_MESSAGE(DataSourceTimedOut, "資料庫在 {1} 秒內沒有回應，連線已中斷。請確認資料庫伺服器或網路正常。", "The data source did not answer within {1} seconds; the connection to it was dropped")
ZQX_MESSAGE(DatabaseCannotOpen, "資料庫無法開啟：{2}（{1}）。請到「資料庫」頁檢查資料來源。", "Cannot open the SQLite database '{1}': {2}")
ZQX_MESSAGE(DriverCannotOpen, "資料庫無法開啟：{1}。請到「資料庫」頁檢查連接字串。", "{1}")
ZQX_MESSAGE(DriverFailed, "資料庫查詢失敗：{1}", "{1}")
ZQX_MESSAGE(DatabaseLinked, "資料庫連結成功", "Connected to the data source")

// Files the program writes
ZQX_MESSAGE(DataFileUnreadable, "無法讀取資料檔 {1}：{2}", "Cannot read the data file {1}: {2}")
ZQX_MESSAGE(DataFileUnwritable, "無法寫入資料檔 {1}：{2}。請確認磁碟有空間，且檔案沒有被其他程式開啟或設為唯讀。", "Cannot write the data file {1}: {2}")
ZQX_MESSAGE(RunLogUnwritable, "無法寫入執行記錄 {1}：{2}。請確認磁碟有空間，且檔案沒有被其他程式開啟或設為唯讀。", "Cannot write the run log {1}: {2}")
ZQX_MESSAGE(FileReadOnly, "檔案設為唯讀", "the file is read-only")

// Ports
ZQX_MESSAGE(PortOpenFailed, "連接埠開啟失敗", "Cannot open the port")
ZQX_MESSAGE(PortLost, "連接埠 {1} 中斷，每秒重試開啟", "Port {1} was lost; it is opened again every second")
ZQX_MESSAGE(PortBack, "連接埠 {1} 已重新開啟", "Port {1} is open again")

// Spool, local copy and central records
ZQX_MESSAGE(SpoolUnusable, "待送記錄檔 {1} 無法使用：{2}。請確認磁碟有空間且檔案可以寫入。", "The spool {1} cannot be used: {2}")
ZQX_MESSAGE(SpoolCannotOpen, "待送記錄檔 {1} 無法開啟：{2}。請確認磁碟有空間且檔案可以寫入。", "The spool {1} cannot be opened: {2}")
ZQX_MESSAGE(CopyCannotAnswer, "{1}\n本機副本無法代為回答：{2}", "{1}\nThe offline copy cannot answer: {2}")
ZQX_MESSAGE(CopyOtherIdentity, "本機副本是從其他資料表或欄位建立的，請等待新的副本建立完成", "the offline copy was made from another table or other columns")
ZQX_MESSAGE(CopyDatedAhead, "本機副本的時間比這台電腦的時鐘晚 {1}（有時鐘設錯了），無法判斷副本的新舊。請校正電腦時鐘", "the offline copy is dated {1} ahead of this computer's clock (a clock was wrong): its age cannot be told")
ZQX_MESSAGE(CopyTooOld, "本機副本已建立 {1}，超過 {2} 小時的上限", "the offline copy is {1} old, older than {2} h")
ZQX_MESSAGE(CopyNotMade, "尚未建立本機副本", "no offline copy has been made yet")
ZQX_MESSAGE(CopyUnwritable, "本機副本 {1} 無法寫入：{2}。請確認磁碟有空間。", "The offline copy {1} cannot be written: {2}")
ZQX_MESSAGE(CentralRecordsFailed, "中央記錄：{1}。請檢查設定檔 [central] 的連接字串。", "Central scan records: {1}")

// Anything else
ZQX_MESSAGE(UnknownError, "未知的錯誤", "Unknown error")

// NOLINTEND
