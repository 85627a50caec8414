// The main of the test programs that have none of their own. The C library takes the whole
// locale of the environment first, as a desktop program's start does: under LANG/LC_ALL=
// pt_BR.UTF-8 (the second run of the suites that ask for it) a number, date or text of a
// document, the database or a file that the code under test reads or writes through the
// C library's locale comes out in the Brazilian form, and the case fails.
#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
