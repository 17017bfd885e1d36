#include <QApplication>
#include <QIcon>

#include "app/tramilo_dlg.h"

namespace tramilo {

// The program is its main window: it runs modally and the process ends with it.
class CTramiloApp : public QApplication {
public:
    CTramiloApp(int& argc, char** argv) : QApplication(argc, argv)
    {
        setApplicationName(QStringLiteral("Tramilo"));
        setApplicationVersion(QStringLiteral(TRAMILO_VERSION));
    }

    // Always false: once the window has closed there is nothing left to run.
    bool InitInstance()
    {
        CTramiloDlg dlg;
        setWindowIcon(dlg.windowIcon());
        dlg.exec();
        return false;
    }
};

}  // namespace tramilo

int main(int argc, char** argv)
{
    tramilo::CTramiloApp app(argc, argv);
    app.InitInstance();
    return 0;
}
