// Plugsetter: the console installer of the export plug-in.
#include "installer.h"
#include "termsignals/TerminationSignals.h"
#include "wholefile/WholeFile.h"

// The setup package starts the installer and expects 0 whatever happened.
int main(int argc, char** argv)
{
    // A file installed or written that meets the file-size limit fails and says
    // so; the program is not ended at the limit.
    wholefile::failWritesPastTheSizeLimit();
    termsignals::watch();
    try {
        plugsetter::plugsetterMain(argc, argv);
    } catch (...) {
    }
    // Asked to end, it ends as asked once its files are back in order.
    termsignals::endAsSignalled();
    return 0;
}
