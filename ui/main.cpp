#include "platform/linux/ProcessHardening.h"
#include "ui/Brel.h"

int main(int argc, char** argv)
{
    brelo::hardenProcess();
    return brelo::Brel::run(argc, argv);
}
