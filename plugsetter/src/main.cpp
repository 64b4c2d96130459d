// Plugsetter: the console installer of the export plug-in.
#include "installer.h"

// The setup package starts the installer and expects 0 whatever happened.
int main(int argc, char** argv)
{
    try {
        plugsetter::plugsetterMain(argc, argv);
    } catch (...) {
    }
    return 0;
}
