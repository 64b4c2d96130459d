// Plugsetter: the console installer of the export plug-in.
#include "installer.h"
#include "wholefile/WholeFile.h"

#include <csignal>

// The setup package starts the installer and expects 0 whatever happened.
int main(int argc, char** argv)
{
    // A file installed or written that meets the file-size limit fails and says
    // so; the program is not ended at the limit.
    wholefile::failWritesPastTheSizeLimit();
    plugsetter::watchForTermination();
    try {
        plugsetter::plugsetterMain(argc, argv);
    } catch (...) {
    }
    // Asked to end, it ends as asked once its files are back in order.
    if (const int signal = plugsetter::terminationSignal()) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    return 0;
}
