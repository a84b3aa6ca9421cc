// Serial port access for the UPS probe: the port list, device texts, the
// device and UUCP lock checks, the probe's raw line mode, and one probe of a
// port (send a command, read the reply, restore the line).
//
// Every probing call writes a result text into result[size] (cut to fit,
// always terminated; result may be null when size is 0) and returns a
// status: 1 when the port was usable (and, for probe_port, a reply was
// read and is the result text), otherwise one of the negative kProbe...
// values below with its text ("stat(): " and the system error text, ...).
// The texts serve the debug trace only.
//
// The calls without a ProbeSettings argument look the ports up in "/dev/"
// and the lock files in "/var/lock/". For testing, the environment variable
// PELCONF_PROBE_ROOT may name a directory holding dev/ and lock/, which then
// take their place (probe_settings_from_environment).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include <termios.h>

// Ports tried by the probe, in this order, ended by a null entry.
inline constexpr const char* ports[] = {"ttyS0", "ttyS1", "ttyS2", "ttyS3", nullptr};

inline constexpr char kDefaultDeviceText[] = "/dev/ttyS0:2400,n,8,1";  // device:baud,parity,data,stop
inline constexpr char kLockDir[] = "/var/lock/";
inline constexpr char kLockPrefix[] = "LCK..";
inline constexpr char kProbeCommand[] = "%M\r";      // the UPS's model query
inline constexpr char kProbeRootEnv[] = "PELCONF_PROBE_ROOT";

inline constexpr std::size_t kDeviceNameMax = 512;   // bytes of a device name, zero byte included
inline constexpr std::size_t kReplyMax = 127;        // reply bytes kept (a reply text needs 128 bytes)
inline constexpr std::size_t kLockReadMax = 32;      // bytes of a lock file examined
inline constexpr std::size_t kLockPidDigitsMax = 31; // digits of the process number taken from them
inline constexpr int kProbeReadTimeout = 10;         // tenths of a second a read waits for a byte (VTIME)
inline constexpr speed_t kProbeSpeed = B2400;

// Probe statuses.
inline constexpr int kProbeOk = 1;                // usable port / a reply was read
inline constexpr int kProbeNoMemory = 0;          // device name too long (no text)
inline constexpr int kProbeStatFailed = -1;       // "stat(): ..."
inline constexpr int kProbeNotCharDevice = -2;    // "not a character device"
inline constexpr int kProbeLockOpenFailed = -3;   // "open(): ..." of the lock file
inline constexpr int kProbeLockReadFailed = -4;   // "read(): ..." of the lock file
inline constexpr int kProbeLocked = -5;           // "locked to <pid>"
inline constexpr int kProbeOpenFailed = -6;       // "open(): ..." of the device
inline constexpr int kProbeGetAttrFailed = -7;    // "tcgetattr(): ..."
inline constexpr int kProbeSetAttrFailed = -8;    // "tcsetattr(): ..."
inline constexpr int kProbeWriteFailed = -11;     // "write(): ..." (short write)
inline constexpr int kProbeNoReply = -12;         // "read(): ..." (no byte arrived)

// Where a probe looks and how long a read waits.
struct ProbeSettings {
  std::string dev_dir = "/dev/";       // the port names are looked up here (ends with "/")
  std::string lock_dir = kLockDir;     // the LCK.. files are here (ends with "/")
  int read_timeout = kProbeReadTimeout;  // tenths of a second, 1 to 255
};

// The normal settings, or those below PELCONF_PROBE_ROOT when it is set and
// not empty (<root>/dev/ and <root>/lock/).
ProbeSettings probe_settings_from_environment();

// Probes `port` (a name of the port list): device checks, lock check, raw
// mode, writes `command`, reads the reply one byte at a time until a read
// waits in vain or kReplyMax bytes are stored. The line settings are
// restored before the device is closed, whatever happened. Any input left
// over from an earlier exchange is discarded before the command is sent.
int probe_port(char* result, std::size_t size, const char* port, const char* command);
int probe_port(char* result, std::size_t size, const char* port, const char* command,
               const ProbeSettings& settings);

// 1 when `device` exists and is a character device; else -1 or -2.
int is_device_valid(char* result, std::size_t size, const char* device);

// The lock check of `port`: check_lockfile of <lock dir>LCK..<port>.
int is_device_free(char* result, std::size_t size, const char* port);
int is_device_free(char* result, std::size_t size, const char* port, const ProbeSettings& settings);

// 1 when no lock file exists, when it names no process (a stale lock of a
// finished process), or when it holds no process number at all (a file
// without digits, or with the number 0 or one beyond any process number,
// locks nothing). -5 when the process named exists or cannot be probed for
// another reason than its absence. -3 / -4 when the file exists but cannot
// be opened / read.
int check_lockfile(char* result, std::size_t size, const char* lockfile);

// Turns `settings` into the probe's raw mode: no input translations, no
// output processing, no local processing, exactly CS8 | CREAD | CLOCAL,
// VMIN 0, VTIME 10, 2400 baud in and out. 1, or 0 when a speed is refused.
int set_comm_mode(struct termios* settings);

// Splitting a device text "<dir>/<name>:<baud>,<parity>,<data>,<stop>"; a
// null text stands for kDefaultDeviceText. Each returns 1, or 0 with dst
// empty when the part does not fit into dst[size] or is missing.
//   get_default_device: the device of the default text ("/dev/ttyS0")
//   get_device_path:    the directory, up to and including the last "/" before ":" ("/dev/")
//   get_device:         the last name ("ttyS0")
int get_default_device(char* dst, std::size_t size);
int get_device_path(char* dst, std::size_t size, const char* device_text);
int get_device(char* dst, std::size_t size, const char* device_text);

// Result text: appends the texts in order to an empty result while each
// fits whole; the first that does not fit ends it. Returns the length.
std::size_t build_ret_str(char* result, std::size_t size, std::initializer_list<std::string_view> texts);

// Debug trace of the probe: `level` is 5 or 8; the tool writes the text when
// its debug level is above it. No trace without a function (the default).
using ProbeTraceFn = void (*)(int level, const char* text);
void set_probe_trace(ProbeTraceFn fn);
void probe_trace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
