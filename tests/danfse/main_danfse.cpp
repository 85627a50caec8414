// The application object of the DANFSe tests lives here for the whole run (the report
// fonts and the print preview need it), without a display.
#include <gtest/gtest.h>

#include <QApplication>

#include <clocale>
#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");  // as the program does after making its application
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
