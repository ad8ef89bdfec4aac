// INI files read and written with the rules of the private-profile functions
// the program was written against: sections and keys match without regard to
// letter case; an absent key gives the caller's default; a string read is
// cut to the buffer size minus one; a write creates the file and the section
// when missing and keeps every other section and key. A file that cannot be
// read reads as empty; a failed write returns false and changes nothing.
#pragma once

// The leading decimal integer of the key's value, `defaultValue` when the
// key (or the file) is absent, 0 when the value has no leading digits.
int GetPrivateProfileIntA(const char* section, const char* key, int defaultValue, const char* file);

// Copies the key's value (or `defaultValue` when absent) into `buffer` of
// `size` bytes, cut to size - 1 bytes at a character boundary. Returns the
// number of bytes copied, without the terminating NUL.
unsigned GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                  char* buffer, unsigned size, const char* file);

// Sets the key's value. Returns false when the file could not be written.
bool WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* file);
