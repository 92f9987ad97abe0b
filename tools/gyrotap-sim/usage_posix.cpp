// gyrotap-sim --help on Linux and other POSIX systems, where the program
// can start the virtual gyro.
#include "options.h"

namespace gsim {

namespace {

// Adjacent literals join into one string with nothing added between them, so each piece has to
// carry its own \n, and a comma between two of them would not compile. Defaults and exit statuses
// are plain text here, so a change to them elsewhere has to be repeated in this text: the gyro
// port 5, for one, is also the default in GyroLaunch. Step times count from step 0: with the
// defaults, 100 steps of 0.01 s run from 0 to 0.99. The statuses 130 and 143 are 128 plus the
// signal's number, 2 for SIGINT and 15 for SIGTERM.
const char kUsage[] =
    "Usage: gyrotap-sim [OPTION]...\n"
    "Loads the gyrotap module and drives it through a simulation as the host\n"
    "does: the initialisation request, then per run the sample times, work\n"
    "widths, start, initial conditions, outputs and update at every step, and\n"
    "terminate. Prints a CSV row for every block at every step on stdout:\n"
    "  step,commandA,commandB,stepTime,rate,angle,state\n"
    "(with a leading instance column for --instances N and a leading run\n"
    "column for --runs N, N > 1), numbers in shortest round-trip form, and a\n"
    "short summary on stderr. Without --port it starts the virtual gyro on a\n"
    "pseudo-terminal in the current folder and uses that.\n"
    "\n"
    "The block:\n"
    "  --module PATH       the module to load (default: the one built with\n"
    "                      this program, else gyrotap.mexa64 beside it)\n"
    "  --port P[,P...]     the block's dialog parameter, -128 to 127: use the\n"
    "                      serial port COM N as it is (a COMN link in the\n"
    "                      current folder, or the /dev mapping); no virtual\n"
    "                      gyro is started. P is N, COMN or a device path\n"
    "                      (/dev/ttyUSB0 is 33). One port for every instance, or\n"
    "                      a list of one port for each (the list's length is\n"
    "                      the number of instances)\n"
    "\n"
    "Inputs, either constant commands:\n"
    "  --a X               command part A (default 0)\n"
    "  --b Y               command part B (default 0)\n"
    "  --dt D              step time of step k is k * D (default 0.01)\n"
    "  --steps N           number of steps (default 100)\n"
    "or a file:\n"
    "  --inputs FILE.csv   header commandA,commandB,stepTime, one row a step;\n"
    "                      values as strtod reads them (nan, inf, -inf work)\n"
    "\n"
    "  --runs N            play the sequence in N runs in one process\n"
    "  --instances N       N blocks of the one loaded module, each called at\n"
    "                      every step, in order\n"
    "  --plot FILE         draw rate and angle over step time with gnuplot,\n"
    "                      as PNG (FILE.png) or SVG (FILE.svg)\n"
    "\n"
    "The virtual gyro (not with --port):\n"
    "  --gyro PATH         the virtual-gyro program (default: the one built\n"
    "                      with this program, else virtual-gyro beside it)\n"
    "  --gyro-port N       its port number, the block's parameter (default 5)\n"
    "  --seed S, --noise DPS, --fault MODE, --fault-after N, --trace FILE\n"
    "                      passed to the virtual gyro (see virtual-gyro --help)\n"
    "  Its simulated time per request is --dt, else the step of the inputs\n"
    "  file's step times, else 0.01 s; the summary says which.\n"
    "\n"
    "Replaying a recorded run (a block's debug.txt, copied elsewhere first):\n"
    "  --replay LOG        the log's step times as the inputs, the virtual gyro\n"
    "                      answering each request as LOG says the sensor did;\n"
    "                      the outputs are compared with the log's, step by\n"
    "                      step, and the last line says whether they are the\n"
    "                      same (status 1 names the first step that is not).\n"
    "                      The log holds no commands: --a and --b, or\n"
    "                      --inputs (row k for step k), give them. With --plot,\n"
    "                      the replayed and the logged readings together\n"
    "  --replay-speed X    the logged round trips times X (default 1; 0:\n"
    "                      answered at once)\n"
    "\n"
    "Showing the host's side of a refused block:\n"
    "  --param-class NAME  class of the dialog parameter: int8 (default),\n"
    "                      double, single, int16, uint8, logical or char\n"
    "  --block-name NAME   the block name in the handover record (default\n"
    "                      gyrotap)\n"
    "\n"
    "  --help              show this text (alone)\n"
    "  --version           the version of gyrotap (alone)\n"
    "\n"
    "On a terminal, stderr shows what the block's start is doing and then the\n"
    "steps' progress. SIGINT or SIGTERM ends the run after the current step:\n"
    "the blocks are terminated, the rows so far are whole and the summary\n"
    "says \"interrupted\"; a second one ends the program at once.\n"
    "\n"
    "Exit status: 0 when the simulation ran to its end; 1 when the block\n"
    "reported an error, a run could not be made, the plot failed or a replay\n"
    "gave other readings than its log; 2 for a bad command line or a log\n"
    "that cannot be replayed; 130 after SIGINT, 143 after SIGTERM.\n";

}  // namespace

// Has external linkage, unlike kUsage, which the unnamed namespace keeps private to this file. The
// Windows variant defines a function of the same name and signature with its own text, so a build
// must link exactly one of the two: both together would be a duplicate definition. An option that
// both platforms share, such as --steps or --plot, is described in each file, so its wording has
// to be changed in both; the replay and virtual gyro options stand in this one alone.
const char *usageText()
{
    // The array becomes a pointer to its first character. It has static storage and ends in a null
    // byte, so the pointer stays valid until the program ends and can be used as a C string; the
    // caller must neither free it nor write through it. Nothing is built or allocated, so repeated
    // calls return the same address.
    return kUsage;
}

}  // namespace gsim
