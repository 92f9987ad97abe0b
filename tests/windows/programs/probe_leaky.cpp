// A module with more in its tables than allowed: a second export, a second
// import by name, and an import by ordinal.
extern "C" int probeHelper(int value);
extern "C" int probeOther(int value);
extern "C" int probeHidden(int value);

extern "C" __declspec(dllexport) int probeEntry(int value)
{
    return probeHelper(value) + probeOther(value) + probeHidden(value);
}

extern "C" __declspec(dllexport) int probeExtra(int value)
{
    return value;
}
