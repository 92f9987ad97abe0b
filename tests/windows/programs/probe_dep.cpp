// A library for the export/import check's own tests: two functions by name,
// and one more by ordinal only (see probe_dep.def).
extern "C" __declspec(dllexport) int probeHelper(int value)
{
    return value + 1;
}

extern "C" __declspec(dllexport) int probeOther(int value)
{
    return value + 2;
}

extern "C" int probeHidden(int value)
{
    return value + 3;
}
