// Stands for a module as the check should see it: one export, one import by
// name from probe_dep.dll, and the C++ runtime linked in, not imported.
#include <string>

extern "C" int probeHelper(int value);

extern "C" __declspec(dllexport) int probeEntry(int count)
{
    std::string text((size_t)count, 'x');
    return probeHelper((int)text.size());
}
