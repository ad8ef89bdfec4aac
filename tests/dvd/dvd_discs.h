// The generated test discs (tools/discgen) as the DVD tests see them.
#pragma once

#include "../../tools/discgen/discs.h"

#include <string>

inline std::string discFolder(const char* name)
{
    return std::string(VELMORA_BINARY_DIR) + "/discs/" + name + "/VIDEO_TS/";
}

inline const char* languageName(const char* code)
{
    std::string c = code;
    return c == "en" ? "English" : c == "fr" ? "French" : c == "de" ? "German" : c == "es" ? "Spanish" : code;
}

inline std::string audioName(const discs::AudioTrack& a)
{
    const char* codec = a.codec == discs::AudioCodec::Ac3 ? " AC-3 " : a.codec == discs::AudioCodec::Mpeg ? " MPEG " : " LPCM ";
    return std::string(languageName(a.language)) + codec + std::to_string(a.channels) + "ch";
}

// One frame of the title set's video, the tolerance for times read from IFOs.
inline double oneFrame(const discs::TitleSet& set)
{
    return discs::seconds(set.standard, 1);
}
