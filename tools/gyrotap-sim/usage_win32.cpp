// gyrotap-sim.exe --help on Windows, where the program drives the module
// against a serial port only.
#include "options.h"

namespace gsim {

namespace {

const char kUsage[] =
    "Usage: gyrotap-sim.exe --port N [OPTION]...\n"
    "Loads the gyrotap module and drives it through a simulation as the host\n"
    "does: the initialisation request, then per run the sample times, work\n"
    "widths, start, initial conditions, outputs and update at every step, and\n"
    "terminate. The block talks to the serial port \\\\.\\COMN. Prints a CSV\n"
    "row for every block at every step on stdout:\n"
    "  step,commandA,commandB,stepTime,rate,angle,state\n"
    "(with a leading instance column for --instances N and a leading run\n"
    "column for --runs N, N > 1), numbers in shortest round-trip form, and a\n"
    "short summary on stderr.\n"
    "\n"
    "The block:\n"
    "  --module PATH       the module to load (default: gyrotap.mexw64 beside\n"
    "                      this program, with libmx.dll and libmex.dll)\n"
    "  --port P[,P...]     the block's dialog parameter, -128 to 127: the\n"
    "                      serial port COM N, given as N or COMN. One port for every instance,\n"
    "                      or a list of one port for each (the list's length\n"
    "                      is the number of instances)\n"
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
    "  --plot FILE         draw rate and angle over step time with gnuplot\n"
    "                      (gnuplot.exe on PATH), as PNG (FILE.png) or SVG\n"
    "                      (FILE.svg)\n"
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
    "In a console, stderr shows what the block's start is doing and then the\n"
    "steps' progress. Ctrl-C or Ctrl-Break ends the run after the current\n"
    "step: the blocks are terminated, the rows so far are whole and the\n"
    "summary says \"interrupted\"; a second one ends the program at once.\n"
    "\n"
    "Exit status: 0 when the simulation ran to its end; 1 when the block\n"
    "reported an error, a run could not be made or the plot failed; 2 for a\n"
    "bad command line; 130 after Ctrl-C.\n";

}  // namespace

// Takes the place of the POSIX definition in a Windows build, with the same signature, so that
// callers need no platform check of their own. Both files can name their array kUsage because each
// keeps it in an unnamed namespace.
const char *usageText()
{
    // Points into constant static data that outlives every caller. The text is returned whole,
    // with its final line feed included, so printing it needs no extra one.
    return kUsage;
}

}  // namespace gsim
