// The desktop program.
#include "app/KVL_GUI_CommonFunx.h"

int main(int argc, char **argv)
{
    return RunApplication(argc, argv);
}
