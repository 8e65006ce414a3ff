// A loadable library without either registration export.
extern "C" __attribute__((visibility("default"))) int LumportFakeNothingToRegister(void)
{
    return 0;
}
