"""Each step's own reading or NaN, judged from what one run left: its CSV,
its debug.txt and the virtual gyro's trace.

The k-th exchange that sent a request sent the device's request k, so its
step shows the reading of the trace's row k (rate = count * K, angle =
(count / 1000) * K, wrapped), less the run's zero (the angle of the first
step that showed a reading), or NaN for both outputs; and the log's
exchange line prints that reading before the zero is taken off, or nan.
Anything else is a step that showed another request's reading, or a line
nobody asked for.

Written from the device's wire format, apart from the module's code.
"""
import math
import re

# Degrees (per second, for a rate) per count: 1/131 as the device's single
# precision holds it.
COUNT_SCALE = 16393005.0 / 2147483648.0

EXCHANGE = re.compile(r"(\S+)\((\S+)\)\t\d\d:\d\d:\d\d\.\d\d\d\t\t:\d\d:\d\d:\d\d\.\d\d\d\t\t"
                      r":===> (\S+) dps, (\S+) deg")
NO_REQUEST = "no request sent: the device sends unasked lines without pause"
# A shown value that is not the reading by more than this is another one:
# the readings of two requests differ by thousands of times as much.
SAME_WITHIN = 1e-9


def wrap(angle):
    while angle > 180.0:
        angle -= 360.0
    while angle <= -180.0:
        angle += 360.0
    return angle


def read_trace(path):
    """The trace's rows: request number -> (rate count, angle count), or
    None for a reply that carries no counts."""
    replies = {}
    with open(path, encoding="utf-8", errors="replace") as trace:
        for line in trace.read().splitlines()[1:]:
            if line.startswith("#") or not line:
                continue
            fields = line.split(",")
            seq = int(fields[0])
            replies[seq] = (int(fields[2]), int(fields[3])) if fields[2] else None
    return replies


def read_csv(content):
    """gyrotap-sim's rows (one run, one instance) as lists of fields."""
    lines = content.decode("utf-8", "replace").splitlines()
    if not lines or lines[0] != "step,commandA,commandB,stepTime,rate,angle,state":
        return None
    return [line.split(",") for line in lines[1:] if line]


def exchanges(log_lines):
    """The exchange lines of a log (its lines as text, without line ends),
    each with whether it sent a request: (rate text, angle text, sent)."""
    found = []
    for line in log_lines:
        match = EXCHANGE.fullmatch(line)
        if match:
            found.append([match.group(3), match.group(4), True])
        elif line == NO_REQUEST and found:
            found[-1][2] = False
    return found


def same(shown, reading):
    return abs(shown - reading) <= SAME_WITHIN


def judge(name, csv_content, log_lines, trace_path):
    """Each step against its own request's reply. Returns the problems and
    the number of steps that showed their reading."""
    problems = []
    rows = read_csv(csv_content)
    if rows is None:
        return ["the %s run's CSV has no header" % name], 0
    lines = exchanges(log_lines)
    if len(lines) != len(rows):
        return ["the %s log has %d exchange lines for %d steps" % (name, len(lines), len(rows))], 0
    replies = read_trace(trace_path)
    request = 0
    zero = None
    readings = 0
    for step, (row, (logged_rate, logged_angle, sent)) in enumerate(zip(rows, lines)):
        rate, angle = float(row[4]), float(row[5])
        own = None
        if sent:
            request += 1
            counts = replies.get(request)
            if counts is not None:
                own = (counts[0] * COUNT_SCALE, wrap(counts[1] / 1000.0 * COUNT_SCALE))
        if math.isnan(rate) and math.isnan(angle):
            if logged_rate != "nan" or logged_angle != "nan":
                problems.append("%s step %d: NaN, but the log says %s, %s"
                                % (name, step, logged_rate, logged_angle))
            continue
        if own is None or math.isnan(rate) or math.isnan(angle):
            problems.append("%s step %d shows %s, %s: request %d had no reading"
                            % (name, step, row[4], row[5], request) if own is None else
                            "%s step %d shows a rate or an angle alone: %s, %s"
                            % (name, step, row[4], row[5]))
            continue
        if zero is None:
            zero = own[1]
        if not same(rate, own[0]) or not same(angle, wrap(own[1] - zero)):
            problems.append("%s step %d shows %s, %s, not request %d's reading %r, %r"
                            % (name, step, row[4], row[5], request, own[0],
                               wrap(own[1] - zero)))
            continue
        if (logged_rate, logged_angle) != ("%f" % own[0], "%f" % own[1]):
            problems.append("%s step %d: the log says %s, %s for request %d's reading %f, %f"
                            % (name, step, logged_rate, logged_angle, request, own[0], own[1]))
            continue
        readings += 1
    if max(replies.keys(), default=0) > request:
        problems.append("the %s run's device answered request %d; the log sent %d"
                        % (name, max(replies.keys()), request))
    return problems, readings
