#include "app/converter_app.h"

int main(int argc, char** argv)
{
    return runConverterApp(argc, argv);
}
