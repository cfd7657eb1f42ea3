// Rejected input makes the readers print a console line per failure; at tens of thousands
// of inputs a second that drowns libFuzzer's own report, and a bad input is expected here.
#include <QtGlobal>

namespace {
void dropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(dropMessage);
    return 0;
}
