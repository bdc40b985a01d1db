// A library for the loader tests: one exported function.
extern "C" int parcelkit_test_answer()
{
    return 42;
}
