// `gyrotap-check ports`: the COM numbers that name a device now.

#include <cstdio>
#include <string>

#include "commands.h"
#include "escape.h"
#include "port_listing.h"

namespace gcheck {

int listPortsCommand()
{
    std::string note;
    std::vector<PortListing> ports = listPorts(&note);
    if (ports.empty()) {
        std::printf("no COM number names a device now.\n%s\n", howToFindAPort().c_str());
    }
    for (const PortListing &port : ports) {
        // A link's target and a device's name come from outside: escaped,
        // so that each COM number is one line and nothing reaches the
        // terminal as a command.
        std::string line = "COM" + std::to_string(port.number) + "  " + text::escaped(port.shown);
        for (size_t k = 0; k < port.facts.size(); ++k) {
            line += (k == 0 ? ": " : "; ") + text::escaped(port.facts[k]);
        }
        std::printf("%s\n", line.c_str());
    }
    if (!note.empty()) {
        std::printf("(%s)\n", note.c_str());
    }
    return ports.empty() ? EXIT_TROUBLE : EXIT_FINE;
}

}  // namespace gcheck
