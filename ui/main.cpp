#include "ui/Brel.h"

int main(int argc, char** argv)
{
    return brelo::Brel::run(argc, argv);
}
