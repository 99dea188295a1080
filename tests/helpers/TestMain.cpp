/*
 * Entry point of each test binary: hands the main thread to runGuiTests.
 */
#include "GuiTestMain.h"

int main (int argc, char** argv)
{
    return onyx::test::runGuiTests (argc, argv);
}
