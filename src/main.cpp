// The program's main sequence: the single-instance guard (a second start brings the first
// window forward and ends), the main window (which runs its own start order and then creates the
// other windows), then the message loop until the main window closes.
#include <BringToFront.h>
#include <Environment.h>
#include <Pauses.h>
#include <ProgramArt.h>
#include <Unit_Main.h>
#include <wdRunOnce.h>

#include <QApplication>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("n6config"));
    QApplication::setWindowIcon(ProgramIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("n6config"));

    // The environment is read here, once, and handed to what needs it.
    const TEnvironment env = ReadEnvironment();
    SetPauseScale(env.pauseScale);

    TRunOnce runOnce(RunOnceName(env.filesDir));
    if (!runOnce.TryBecomeFirst())
        return 0; // the first instance was asked to come forward

    TFrm_Main mainWindow(env);
    QObject::connect(&runOnce, &TRunOnce::OnRaiseRequested, &mainWindow,
                     [&mainWindow] { BringToFront(&mainWindow); });
    mainWindow.show();
    return app.exec();
}
