// Pure rules of opening a program file: the folder and the name taken from a
// chosen path, and the identifier test.

#include "rules/ProgramImage.h"
#include "rules/ProgramPath.h"

#include <QTest>

class TestProgramRules : public QObject {
    Q_OBJECT
private slots:
    void folderAndName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::newRow("windows folder") << R"(C:\Programme\demo.sk7)" << R"(C:\Programme)" << "demo.sk7";
        QTest::newRow("windows drive root") << R"(D:\test.bin)" << R"(D:\)" << "test.bin";
        QTest::newRow("drive without separator") << "C:demo.sk7" << "C:" << "demo.sk7";
        QTest::newRow("bare name") << "demo.sk7" << "" << "demo.sk7";
        QTest::newRow("unc share root") << R"(\\server\demo.sk7)" << R"(\\server)" << "demo.sk7";
        QTest::newRow("double separator kept") << R"(C:\a\\demo.sk7)" << R"(C:\a\\)" << "demo.sk7";
        QTest::newRow("unix folder") << "/home/k7/prog/demo.sk7" << "/home/k7/prog" << "demo.sk7";
        QTest::newRow("unix root") << "/demo.sk7" << "/" << "demo.sk7";
        QTest::newRow("colon inside a unix name") << "/home/k7/a:b.sk7" << "/home/k7" << "a:b.sk7";
    }
    void folderAndName()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QCOMPARE(FolderOfPath(path), folder);
        QCOMPARE(FileNameOfPath(path), name);
    }

    void identifier_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("exact") << QByteArray("SK7PRG") << true;
        QTest::newRow("lower case") << QByteArray("sk7prg") << false;
        QTest::newRow("last letter differs") << QByteArray("SK7PRX") << false;
        QTest::newRow("too short") << QByteArray("SK7PR") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void identifier()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        QCOMPARE(HasProgramIdentifier(TByteArray(bytes.begin(), bytes.end())), accepted);
    }
};

QTEST_MAIN(TestProgramRules)
#include "tst_ProgramRules.moc"
