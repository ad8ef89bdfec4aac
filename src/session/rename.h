// Output file names after a disc is listed: renaming one row's output, and
// switching every output extension when the user picks a profile of
// another type. The rows show base name + extension in their
// "Output File Name" column. User-interface thread.
#pragma once

#include <optional>
#include <string>

struct Session;
struct TreeNode;

inline constexpr size_t kOutputNameColumn = 2;
inline constexpr size_t kMaxRenamedName = 259;

// What the Rename dialog shows for the selected row.
struct RenameRequest {
    int row = -1;
    TreeNode* node = nullptr;
    std::string caption;        // "Rename: " + the current name with its extension
    std::string extensionLabel; // the extension the new name will get
    std::string fileName;       // the current name with its extension
};

// Empty unless a disc is loaded, a row is selected and the current profile's
// type has an output extension.
std::optional<RenameRequest> beginRename(Session& session);
// Why `text` cannot become the base name of the request's row when its
// output goes into `folder`, or empty (see outputNameRefusal).
std::string renameRefusal(const Session& session, const RenameRequest& request, const std::string& text,
                          const std::string& folder);
// After OK with a non-empty text: the text (cut to 259 characters) becomes the
// row's base name; its record and visible cell show the new output name.
void finishRename(Session& session, const RenameRequest& request, const std::string& text);

// Why `baseName` + `extension` cannot name a file in `folder`, or empty: a
// "/" or a control character in it, "." or "..", or a name longer than the
// folder's file system holds. A name that passes never leaves the folder.
std::string outputNameRefusal(const std::string& baseName, const std::string& extension, const std::string& folder);

// Copies the current profile's ext into every listed title set, rewrites
// every row's output name and remembers the profile's type.
void updateOutputExtensions(Session& session);

// The user picked profile `index` (or a profile dialog closed): it becomes
// the current profile, and when its type differs (case ignored) from the
// remembered type, updateOutputExtensions runs.
void profileChanged(Session& session, int index);
