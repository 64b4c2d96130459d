/* Preloaded into the OpenGL tests of a -DSD_SANITIZE=ON build: libraries
 * stay loaded until the process ends. Mesa's driver is unloaded at exit, and
 * the blocks its globals still point to would then read as leaks, with
 * stacks LeakSanitizer can no longer name. */
int dlclose(void* handle)
{
    (void)handle;
    return 0;
}
