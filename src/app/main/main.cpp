#include "app/converter_app.h"

int main(int argc, char** argv)
{
    ConverterApp app(argc, argv);
    return app.run();
}
