// The sensor's serial protocol and the link's fixed settings.
//
// Start:    the link sends the greeting "***\r\n" and reads one reply line
//           (up to a line feed or 128 bytes); its content is not looked at.
// Per step: the link drops whatever the device sent unasked, sends the
//           command value 0-255 as "%d\r\n" and reads one reply line of
//           twelve hex digits, either case, then "\r\n" (a line may end
//           with CR, LF or CR LF):
//             chars 1-4   rate count, signed 16 bit, big-endian
//             chars 5-12  angle count, signed 32 bit, big-endian
//           rate  = rate count * COUNT_SCALE             (deg/s)
//           angle = (angle count / 1000) * COUNT_SCALE   (deg)
#pragma once

constexpr int LINK_BAUD_RATE = 115200;
constexpr int LINK_QUEUE_BYTES = 1024;  // asked of the driver, each direction

constexpr char GREETING[] = "***\r\n";
constexpr int GREETING_LENGTH = 5;
constexpr int GREETING_BUFFER_BYTES = 256;
constexpr int GREETING_REPLY_MAX_BYTES = 128;

constexpr char REQUEST_FORMAT[] = "%d\r\n";
constexpr int REQUEST_BUFFER_BYTES = 16;
constexpr int REPLY_MAX_BYTES = 256;
constexpr int REPLY_DIGITS = 12;  // hex, either case
constexpr int RATE_DIGITS = 4;    // the first four; the angle has the other eight

// 1/131 rounded to single precision, then held exactly as a double:
// 16393005 * 2^-31 = 0.0076335878111422061920166015625.
constexpr double COUNT_SCALE = 16393005.0 * 0x1p-31;

// Pauses of the setup: the device needs them to boot and to settle.
constexpr int SETTLE_BEFORE_GREETING_MS = 2000;
constexpr int SETTLE_AFTER_GREETING_MS = 8000;

// How long the link waits in all for the device: from the greeting to the
// end of its answer, and from a request to the end of its reply. A hung
// simulation is the worst outcome for a user of the block, so no wait is
// without end; the bounds are generous against a device that answers
// within milliseconds.
constexpr int SETUP_DEVICE_WAIT_MS = 10000;
constexpr int EXCHANGE_DEVICE_WAIT_MS = 1000;

// The latest a device may answer a request: a request goes out only once
// the one before it has been answered or can no longer be.
constexpr int REPLY_LATEST_MS = 2000;

// Quiet means no byte for a span fitted to the device: twice its slowest
// recent reply, this long at least (longer than the gaps inside one burst
// of a USB adapter, whose latency timer is 16 ms at most) and
// QUIET_SPAN_MAX_MS at most, so that a wait for quiet fits the exchange's.
constexpr int LINE_QUIET_MS = 50;
constexpr int QUIET_SPAN_MAX_MS = 500;

// The device's reply window: from the fastest to the slowest round trip of
// the run's last WINDOW_REPLIES replies. One reply more than
// WINDOW_OUTLIER_FACTOR times slower than all the others (the first after
// the start, a trickle, one hold-up of the device) is left out, so that the
// next steps do not wait as long. Until WINDOW_KNOWN_AFTER replies have
// come, the window is not known, and the line is watched for quiet after
// each reply instead.
constexpr int WINDOW_REPLIES = 16;
constexpr int WINDOW_KNOWN_AFTER = 3;
constexpr int WINDOW_OUTLIER_FACTOR = 4;
