// upscfg: the keys of ups.cfg, their default texts and value forms, and the
// readers that turn a value text into a setting. pelnet, pelconf and the
// simulator read ups.cfg through this one table.
//
// ups.cfg is a profile file without topic lines; its keys live under the
// profile library's temporary topic kXTmpTopic (tovalu/xconfig.h).
//
// Using it:
//   upscfg::Reader cfg;                            // opens "ups.cfg" read-only
//   std::string model = cfg.text(upscfg::UpsModel);   // "Unknown" when missing
//   int rate = cfg.get_int(upscfg::CheckRate);
//   bool down = cfg.yes(upscfg::SysDownAllowed);
//   int tenths = cfg.fixed_down_time();            // "2.5" gives 25
//   auto pf = cfg.counter(upscfg::CNT_PF);         // nullopt when the key is absent
// A missing or unreadable file reads as all defaults (is_open() tells which).
// Every getter takes an optional default text that replaces the table's own
// (pelconf's masks have a few defaults of their own, e.g. NetTyp "MASTER").
// The converters (to_int, to_yes, ...) apply the same rules to a value text
// the caller already holds; a null value text means "key missing".
//
// Value forms:
//   text[n]   the trimmed value cut to n - 1 bytes
//   int/long  decimal when the first character is one of "+-0123456789"
//             (so an empty value reads as 0); otherwise the default; values
//             beyond the type's range are clamped
//   real      as int, read as a floating-point number in the "C" form
//   yes/no    true exactly when the upper-cased value is "YES"
// Asking a getter for a key that is not in the table, or with a form the key
// does not have, is a programming error (assertion naming "upstools/upscfg").
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "tovalu/xconfig.h"

namespace upscfg {

inline constexpr char kFileName[] = "ups.cfg";
// Comment block that opens the ups.cfg written by pelconf.
inline constexpr char kFileHeader[] = "#\n#  PELMAK Pro Configuration\n#\n\n";

enum class Form : unsigned char {
  Text,         // text[size]
  Int,          // int
  Long,         // long
  RealInt,      // real, truncated to an integer
  YesNo,        // yes/no
  NetRole,      // "SLAVE" 2, "MASTER" 1, anything else 0 (upper-cased value)
  Tenths,       // real times 10, truncated; a value that is no number counts as 70.0
  Temperature,  // real, its integer part
  Counter,      // int, taken only when the key is present
  Password,     // text[size]; a single blank means no password
};

struct Key {
  const char* name;
  const char* def;    // default text
  Form form;
  std::size_t size;   // capacity of text forms, NUL included; 0 for the others
  const char* setting;
};

// Network roles of NetTyp.
inline constexpr int kRoleNone = 0;
inline constexpr int kRoleMaster = 1;
inline constexpr int kRoleSlave = 2;
// FixedDownTime of a value that is no number: 70.0 minutes, in tenths.
inline constexpr int kFixedDownTimeBadValue = 700;

// ---- Key names ----------------------------------------------------------------
inline constexpr char UpsModel[] = "UpsModel";
inline constexpr char UpsCable[] = "UpsCable";
inline constexpr char UpsPower[] = "UpsPower";
inline constexpr char UpsLoad[] = "UpsLoad";
inline constexpr char UpsRechargeHours[] = "UpsRechargeHours";
inline constexpr char UpsHoldMins[] = "UpsHoldMins";
inline constexpr char UpsID[] = "UpsID";
inline constexpr char TimeZone[] = "TimeZone";
inline constexpr char CheckRate[] = "CheckRate";
inline constexpr char DataLoggingRate[] = "DataLoggingRate";
inline constexpr char LogMinHours[] = "LogMinHours";
inline constexpr char LogMaxHours[] = "LogMaxHours";
inline constexpr char NetBroadcastRate[] = "NetBroadcastRate";
inline constexpr char SysDownAllowed[] = "SysDownAllowed";
inline constexpr char SysDownClient[] = "SysDownClient";
inline constexpr char SysDownServer[] = "SysDownServer";
inline constexpr char SysDownMins[] = "SysDownMins";
inline constexpr char UpsDownEnabled[] = "UpsDownEnabled";
inline constexpr char UpsDownDelay[] = "UpsDownDelay";
inline constexpr char UpsRestoreDelay[] = "UpsRestoreDelay";
inline constexpr char UpsRestEnabled[] = "UpsRestEnabled";
inline constexpr char SNMPSupport[] = "SNMPSupport";
inline constexpr char AppName[] = "AppName";
inline constexpr char UpsLocation[] = "UpsLocation";
inline constexpr char NetTyp[] = "NetTyp";
inline constexpr char UpsDevice[] = "UpsDevice";
inline constexpr char Editor[] = "Editor";
inline constexpr char LogFileBin[] = "LogFileBin";
inline constexpr char LogFileTxt[] = "LogFileTxt";
inline constexpr char SchedulerFile[] = "SchedulerFile";
inline constexpr char NetMessage[] = "NetMessage";
inline constexpr char NetRestore[] = "NetRestore";
inline constexpr char NetPowerfail[] = "NetPowerfail";
inline constexpr char NetShutdown[] = "NetShutdown";
inline constexpr char NetScript[] = "NetScript";
inline constexpr char RemoteProgramm[] = "RemoteProgramm";
inline constexpr char RemoteProgParm[] = "RemoteProgParm";
inline constexpr char RemoteOnExternal[] = "RemoteOnExternal";
inline constexpr char RemoteOnTestfail[] = "RemoteOnTestfail";
inline constexpr char RemoteOnOvertemp[] = "RemoteOnOvertemp";
inline constexpr char RemoteOnPowerfail[] = "RemoteOnPowerfail";
inline constexpr char TmpAutTm[] = "TmpAutTm";
inline constexpr char UpTimeSupport[] = "UpTimeSupport";
inline constexpr char FixedDownTime[] = "FixedDownTime";
inline constexpr char BatteryInstallationDate[] = "BatteryInstallationDate";
inline constexpr char LoggingStatus[] = "LoggingStatus";
inline constexpr char DataLoggingSize[] = "DataLoggingSize";
inline constexpr char DataLoggingName[] = "DataLoggingName";
inline constexpr char LoggingData[] = "LoggingData";
inline constexpr char TempCaution[] = "TempCaution";
inline constexpr char TempWarning[] = "TempWarning";
inline constexpr char EnableExtra1[] = "EnableExtra1";
inline constexpr char EnableExtra2[] = "EnableExtra2";
inline constexpr char EnableExtra3[] = "EnableExtra3";
inline constexpr char EnableExtra4[] = "EnableExtra4";
inline constexpr char ExtraTime1[] = "ExtraTime1";
inline constexpr char ExtraTime2[] = "ExtraTime2";
inline constexpr char ExtraTime3[] = "ExtraTime3";
inline constexpr char ExtraTime4[] = "ExtraTime4";
inline constexpr char ExtraJob1[] = "ExtraJob1";
inline constexpr char ExtraJob2[] = "ExtraJob2";
inline constexpr char ExtraJob3[] = "ExtraJob3";
inline constexpr char ExtraJob4[] = "ExtraJob4";
inline constexpr char CNT_PF[] = "CNT_PF";
inline constexpr char CNT_BL[] = "CNT_BL";
inline constexpr char CNT_SD[] = "CNT_SD";
inline constexpr char CNT_SA[] = "CNT_SA";
inline constexpr char CNT_TF[] = "CNT_TF";
inline constexpr char MailSubject[] = "MailSubject";
inline constexpr char MailEnableFlag[] = "MailEnableFlag";
inline constexpr char MailFromAddr[] = "MailFromAddr";
inline constexpr char SmtpHost[] = "SmtpHost";
inline constexpr char SmtpUser[] = "SmtpUser";
inline constexpr char SmtpPassword[] = "SmtpPassword";
inline constexpr char UseMailSign[] = "UseMailSign";
inline constexpr char MailSignFile[] = "MailSignFile";
inline constexpr char PASSWORD[] = "PASSWORD";
// Keys without a default of their own.
inline constexpr char GarUpTime[] = "GarUpTime";          // written together with FixedDownTime
inline constexpr char PelmakVersion[] = "PelmakVersion";  // Windows form only
inline constexpr char kPelmakVersionText[] = "5.4.00";
inline constexpr char kEventKeyFormat[] = "Event%d";      // Event0, Event1, ...: event job strings

// ---- The table (one row per key; DataLoggingRate appears twice) -----------------
inline constexpr Key kKeys[] = {
    {UpsModel, "Unknown", Form::Text, 32, "UPS model name"},
    {UpsCable, "0", Form::Int, 0, "cable type number"},
    {UpsPower, "1000", Form::RealInt, 0, "maximum UPS load, VA"},
    {UpsLoad, "1000", Form::RealInt, 0, "actual load, VA"},
    {UpsRechargeHours, "10", Form::Int, 0, "battery recharge time, hours"},
    {UpsHoldMins, "10", Form::Int, 0, "maximum hold time on battery, minutes"},
    {UpsID, "0", Form::Text, 16, "UPS identifier"},
    {TimeZone, "EST5EDT", Form::Text, 40, "time zone of the installation"},
    {CheckRate, "1", Form::Int, 0, "UPS check interval, seconds"},
    {DataLoggingRate, "300", Form::Long, 0, "data logging interval, seconds"},
    {LogMinHours, "24", Form::Int, 0, "minimum log span, hours"},
    {LogMaxHours, "200", Form::Int, 0, "maximum log span"},
    {NetBroadcastRate, "30", Form::Long, 0, "network broadcast interval, seconds"},
    {SysDownAllowed, "yes", Form::YesNo, 0, "system shutdown enabled"},
    {SysDownClient, "no", Form::YesNo, 0, "shutdown of network clients"},
    {SysDownServer, "no", Form::YesNo, 0, "shutdown of the server"},
    {SysDownMins, "7", Form::Int, 0, "system shutdown time, minutes"},
    {UpsDownEnabled, "yes", Form::YesNo, 0, "switch the UPS off after the system shutdown"},
    {UpsDownDelay, "180", Form::Int, 0, "UPS switch-off delay"},
    {UpsRestoreDelay, "0", Form::Int, 0, "UPS restore delay"},
    {UpsRestEnabled, "yes", Form::YesNo, 0, "UPS restore enabled"},
    {SNMPSupport, "no", Form::YesNo, 0, "SNMP support"},
    {AppName, "Unknown", Form::Text, 64, "application name"},
    {UpsLocation, "Unknown", Form::Text, 64, "location of the UPS"},
    {NetTyp, "None", Form::NetRole, 0, "network role"},
    {UpsDevice, "/dev/ttyS0:2400,n,8,1", Form::Text, 80, "serial device and line settings"},
    {Editor, "notepad.exe", Form::Text, 128, "editor program"},
    {LogFileBin, "/usr/ups/upslog.dat", Form::Text, 128, "binary data log file"},
    {LogFileTxt, "/usr/ups/upslog.csv", Form::Text, 128, "text log file"},
    {SchedulerFile, "upstrm.dat", Form::Text, 128, "scheduler file"},
    {NetMessage, "/usr/ups/ups_exe", Form::Text, 128, "program run for a network message"},
    {NetRestore, "/usr/ups/ups_exe", Form::Text, 128, "program run on power restore"},
    {NetPowerfail, "/usr/ups/ups_exe", Form::Text, 128, "program run on power failure"},
    {NetShutdown, "/usr/ups/doshutdown.sh", Form::Text, 128, "shutdown script"},
    {NetScript, "ups_exe", Form::Text, 128, "network script name"},
    {RemoteProgramm, "none", Form::Text, 128, "remote program"},
    {RemoteProgParm, "none", Form::Text, 128, "parameters of the remote program"},
    {RemoteOnExternal, "no", Form::YesNo, 0, "run the remote program on an external event"},
    {RemoteOnTestfail, "no", Form::YesNo, 0, "run the remote program on a failed test"},
    {RemoteOnOvertemp, "no", Form::YesNo, 0, "run the remote program on overtemperature"},
    {RemoteOnPowerfail, "no", Form::YesNo, 0, "run the remote program on power failure"},
    {TmpAutTm, "10", Form::Int, 0, "timer value, minutes"},
    {UpTimeSupport, "yes", Form::YesNo, 0, "fixed shutdown time enabled"},
    {FixedDownTime, "1", Form::Tenths, 0, "fixed shutdown time, tenths"},
    {BatteryInstallationDate, "01.01.2001", Form::Text, 11, "battery installation date, dd.mm.yyyy"},
    {LoggingStatus, "0", Form::Int, 0, "logging status"},
    {DataLoggingSize, "1000", Form::Int, 0, "data log size limit, kB"},
    {DataLoggingRate, "300", Form::Int, 0, "data logging interval, read again for the logging block"},
    {DataLoggingName, "ups_log.csv", Form::Text, 128, "data log file name"},
    {LoggingData, "1", Form::Int, 0, "logging enabled"},
    {TempCaution, "50.0", Form::Temperature, 0, "caution temperature, degrees Celsius"},
    {TempWarning, "70.0", Form::Temperature, 0, "warning temperature, degrees Celsius"},
    {EnableExtra1, "no", Form::YesNo, 0, "extra job 1 enabled"},
    {EnableExtra2, "no", Form::YesNo, 0, "extra job 2 enabled"},
    {EnableExtra3, "no", Form::YesNo, 0, "extra job 3 enabled"},
    {EnableExtra4, "no", Form::YesNo, 0, "extra job 4 enabled"},
    {ExtraTime1, "0", Form::Int, 0, "time of extra job 1, minutes"},
    {ExtraTime2, "0", Form::Int, 0, "time of extra job 2, minutes"},
    {ExtraTime3, "0", Form::Int, 0, "time of extra job 3, minutes"},
    {ExtraTime4, "0", Form::Int, 0, "time of extra job 4, minutes"},
    {ExtraJob1, "/usr/ups/ups_exe1", Form::Text, 128, "program of extra job 1"},
    {ExtraJob2, "/usr/ups/ups_exe2", Form::Text, 128, "program of extra job 2"},
    {ExtraJob3, "/usr/ups/ups_exe3", Form::Text, 128, "program of extra job 3"},
    {ExtraJob4, "/usr/ups/ups_exe4", Form::Text, 128, "program of extra job 4"},
    {CNT_PF, "0", Form::Counter, 0, "event counter"},
    {CNT_BL, "0", Form::Counter, 0, "event counter"},
    {CNT_SD, "0", Form::Counter, 0, "event counter"},
    {CNT_SA, "0", Form::Counter, 0, "event counter"},
    {CNT_TF, "0", Form::Counter, 0, "event counter"},
    {MailSubject, "UPS event", Form::Text, 64, "subject of event mails"},
    {MailEnableFlag, "no", Form::YesNo, 0, "event mail enabled"},
    {MailFromAddr, "", Form::Text, 64, "sender address"},
    {SmtpHost, "", Form::Text, 64, "SMTP server"},
    {SmtpUser, "", Form::Text, 64, "SMTP user name"},
    {SmtpPassword, "", Form::Text, 64, "SMTP password (scrambled)"},
    {UseMailSign, "no", Form::YesNo, 0, "append a signature file"},
    {MailSignFile, "mailsign.txt", Form::Text, 128, "signature file"},
    {PASSWORD, "ZEMO", Form::Password, 128, "password of network clients (scrambled)"},
};

// First row of the key (exact name), or null.
const Key* find_key(const char* name);
// The row of a key that must be in the table (assertion otherwise).
const Key& key(const char* name);

// ---- Converters of one value text (null: key missing; def: the default text) ----
int to_int(const char* value, const char* def);
long to_long(const char* value, const char* def);
double to_real(const char* value, const char* def);
int to_real_int(const char* value, const char* def);      // truncated toward zero, clamped
bool to_yes(const char* value, const char* def);
int to_net_role(const char* value, const char* def);
int to_tenths(const char* value, const char* def);        // FixedDownTime
std::string to_text(const char* value, const char* def, std::size_t size);
std::string to_password(const char* value, const char* def, std::size_t size);
// "yes" or "no", the text written for a yes/no key.
inline const char* yes_no(bool b) { return b ? "yes" : "no"; }

// ---- Reader ------------------------------------------------------------------------
// Holds ups.cfg (or another file in its form) open read-only (profile mode 1)
// for its lifetime. Each getter's `def`, when given, replaces the table's default.
class Reader {
 public:
  explicit Reader(const char* path = kFileName);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool is_open() const { return profile_ != nullptr; }
  // The trimmed value text; nullopt when the key (or the file) is missing.
  // Any key may be asked, in the table or not (event keys, GarUpTime ...).
  std::optional<std::string> raw(const char* name) const;
  bool present(const char* name) const { return raw(name).has_value(); }
  // The value text, or the default text when missing (table keys only).
  std::string value_text(const char* name) const;

  std::string text(const char* name, const char* def = nullptr) const;  // Text and Password forms
  int get_int(const char* name, const char* def = nullptr) const;       // Int, Long, Counter
  long get_long(const char* name, const char* def = nullptr) const;     // Int, Long
  int real_int(const char* name, const char* def = nullptr) const;      // RealInt, Temperature
  int temperature(const char* name, const char* def = nullptr) const { return real_int(name, def); }
  bool yes(const char* name, const char* def = nullptr) const;          // YesNo
  int net_role(const char* def = nullptr) const;                        // NetTyp
  int fixed_down_time(const char* def = nullptr) const;                 // FixedDownTime, in tenths
  std::optional<int> counter(const char* name) const;                   // CNT_*: only when present
  std::string password(const char* def = nullptr) const;                // PASSWORD (stored form)

 private:
  XProfile* profile_ = nullptr;
};

}  // namespace upscfg
