/*
 * Answers the information switches before a QApplication exists, then runs the converter
 * application.
 */
#include "app/converter_app.h"
#include "platform/file_places.h"

int main(int argc, char** argv)
{
    if (std::optional<int> answered = answerInformationSwitch(argc, argv))
        return *answered;
    decideFileLayout();
    ConverterApp app(argc, argv);
    return app.run();
}
