#include <QtTest>
class tst_fleetplan : public QObject {
    Q_OBJECT
};
QTEST_GUILESS_MAIN(tst_fleetplan)
#include "tst_fleetplan.moc"
