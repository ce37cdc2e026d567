#pragma once
// Every operating option of the program, in one record. The window's controls
// edit it live; each part reads the fields it needs at the moment it acts.
// Texts are narrow (the system's narrow code page).

#include <array>
#include <string>

namespace zqx {

// The data-source kinds, in the order of the kind tree's children.
enum class DataSourceKind : int {
  MsSqlServer = 0,
  OdbcDataSource = 1,
  MsAccess = 2,
  Excel = 3,
};

inline constexpr const char* kDefaultPortName = "COM1";
inline constexpr int kDefaultKind = static_cast<int>(DataSourceKind::MsAccess);
inline constexpr bool kDefaultAutoCloseEnabled = true;
inline constexpr int kDefaultAutoCloseSeconds = 2;
inline constexpr int kDefaultOfflineMinutes = 15;
inline constexpr int kDefaultOfflineMaxAgeHours = 24;

// One return field of a found answer: on or off, the label shown before the
// column's value, and the column.
struct ReturnOption {
  bool enabled = false;
  std::string label;
  std::string column;
};

inline constexpr std::size_t kReturnFieldCount = 3;

struct Settings {
  std::string PortName = kDefaultPortName;
  // Connect runs by itself at the end of the start-up.
  bool AutoConnect = false;
  // Kept as a number: a stored value outside 0..3 is brought to the default
  // (see NormaliseKind), so in a running program it always names a kind.
  int Kind = kDefaultKind;
  std::string ConnectionString;
  std::string DatabaseFile;
  bool WriteEnabled = false;
  std::string TextFilePrefix;
  bool DateColumn = false;
  bool CompareEnabled = false;
  std::string CompareTable;
  std::string CompareField;
  // Used in their order; the second and third only while the first is on.
  std::array<ReturnOption, kReturnFieldCount> returns;
  bool AutoCloseEnabled = kDefaultAutoCloseEnabled;
  int AutoCloseSeconds = kDefaultAutoCloseSeconds;
  int LineSpacing = 0;  // 0 "1行", 1 "2行", -1 no entry selected
  std::string TestText;  // at most kTestTextMaxBytes narrow bytes; never saved
  // The local copy that answers while the data source is away; set in the
  // settings file only, never saved by the program.
  bool OfflineEnabled = false;
  int OfflineMinutes = kDefaultOfflineMinutes;          // how often the copy is made again
  int OfflineMaxAgeHours = kDefaultOfflineMaxAgeHours;  // an older copy does not answer
};

inline constexpr int kMinAutoCloseSeconds = 1;
inline constexpr int kMaxAutoCloseSeconds = 10;
inline constexpr std::size_t kTestTextMaxBytes = 58;

inline constexpr int kMinOfflineMinutes = 1;
inline constexpr int kMaxOfflineMinutes = 1440;
inline constexpr int kMinOfflineMaxAgeHours = 1;
inline constexpr int kMaxOfflineMaxAgeHours = 8760;

// Stored copy intervals brought to the nearer end of their ranges (1..1440
// minutes, 1..8760 hours).
int ClampOfflineMinutes(int stored);
int ClampOfflineMaxAgeHours(int stored);

// A stored auto-close value brought to the nearer end of 1..10.
int ClampAutoCloseSeconds(int stored);

// A stored line spacing: 0 and 1 stand, every other value selects no entry (-1).
int NormaliseLineSpacing(int stored);

// A stored data-source kind: 0..3 stand; any other value gives the default
// kind 2 (MSACCESS), so that the tree, the panel and the connection string
// always agree.
int NormaliseKind(int stored);

// Typed text for the seconds field: the new value when the text is a whole
// number from 1 to 10, otherwise the last valid value.
int ParseAutoCloseSeconds(const std::string& typed, int lastValid);

// The test text cut at 58 narrow bytes without splitting a double-byte character.
std::string CutTestText(const std::string& narrow);

// The AutoClose byte of a display message: the seconds when auto-close is on,
// otherwise 0x80.
unsigned char AutoCloseByte(const Settings& settings);

}  // namespace zqx
