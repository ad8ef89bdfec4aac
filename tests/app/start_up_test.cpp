// The desktop program's command line: which argument is the disc a file
// manager hands over, and which are switches.
#include "app/converter_app.h"

#include <gtest/gtest.h>

#include <QDir>

TEST(StartUp, TheDiscIsTheFirstArgumentThatIsNoSwitchMadeAbsolute)
{
    struct Case {
        QStringList arguments;
        std::string disc;
    };
    const std::string here = QDir::currentPath().toStdString();
    const Case cases[] = {
        {{}, ""},
        {{"-Embedding", "/automation", "--style=x"}, ""},
        {{"/Embedding", "/media/me/MOVIE/VIDEO_TS"}, "/media/me/MOVIE/VIDEO_TS"},
        {{"movie.iso", "other.iso"}, here + "/movie.iso"},
        {{"/EmbeddingNot"}, "/EmbeddingNot"}, // a folder that only begins like the switch
    };
    for (const Case& c : cases)
        EXPECT_EQ(discArgument(c.arguments), c.disc) << c.arguments.join(' ').toStdString();
}
