// Folders and files on disk: making every folder along a path, the overwrite
// question, the progress lines, the output file with its prefix, its three
// times and its close.
#pragma once

#include <stdint.h>

// A name or command from the archive (count below kNameLimit): each control
// byte (0-31, 127) shows as '?', so that a name cannot move the cursor or
// ring; no code page has such a byte inside a character.
void WriteArchiveName(const char* text, int32_t count);
// Length of the name up to and including its last separator (0 if none).
int32_t FolderPart(const char* name);
// Makes every folder along path[0, length), which ends with a backslash.
void MakeFolders(const char* path, int32_t length);
void AskOverwrite();
// The output window's sink: writes to the file being expanded.
void WriteOutputFile(void* context, const uint8_t* data, int32_t count);
// The file of the current entry, created new; its prefix follows through
// WriteOutputFile.
void CreateOutputFile();
void FinishOutputFile();
