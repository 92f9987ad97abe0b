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

// Quiet means no byte for this long (and no reply owed). Longer than the
// gaps inside one burst of a USB adapter (its latency timer is 16 ms at
// most), short against the exchange's wait.
constexpr int LINE_QUIET_MS = 50;

// A reading sooner than every one of the run before it, or the same as the
// last, is watched for a glance (twice the run's fastest round trip and
// this margin): the first rule once the run has this many readings.
constexpr int FASTEST_AFTER_REPLIES = 3;
constexpr int GLANCE_MARGIN_MS = 5;

// A reading is doubted when it comes much sooner than every reading of the
// run before it: the reply to an earlier request, or a copy of one, that
// was already on its way. Only a run whose replies take a measurable time
// can tell, so the rule waits for a few of them and for round trips the
// millisecond clock and an adapter's own delays cannot blur.
constexpr int TOO_SOON_AFTER_REPLIES = 8;
constexpr int TOO_SOON_MIN_FASTEST_MS = 20;
constexpr int TOO_SOON_FRACTION = 4;  // sooner than a quarter of the fastest
