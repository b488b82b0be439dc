// Passwords typed on the terminal with echo off (the system's seam puts it
// back on every way out), and password files.
#include "common/password_input.h"

#include "common/text_codec.h"
#include "common/whole_file.h"
#include "host/host.h"

// Checking the number of answers before indexing keeps [1] below in range when twice is set, and
// an empty first answer is refused even when the second matches it.
Status AskPassword(bool twice, std::string& password) {
  std::vector<std::string> prompts = {"Password: "};
  if (twice) prompts.push_back("Password again: ");
  std::optional<std::vector<std::string>> answers = host::AskHidden(prompts);
  if (!answers)
    return Refused("--password needs a terminal to ask on; use --password-file FILE instead");
  if (answers->size() < prompts.size() || (*answers)[0].empty())
    return Refused("no password was given");
  if (twice && (*answers)[0] != (*answers)[1]) return Refused("the two passwords differ");
  password = (*answers)[0];
  return Success();
}

Status ReadPasswordFile(const std::string& path, std::string& password) {
  std::string contents;
  const bool standardInput = path == "-";
  Status s = standardInput ? ReadStandardInput(contents) : ReadWholeFile(path, contents);
  if (!s.Ok()) return s;
  const std::string shown = standardInput ? "--password-file -" : DisplayPath(path);
  // At most one "\n" and then one "\r" are stripped, so "pw\r\n" and "pw\n" both give "pw", while
  // "pw\n\n" keeps a line end and is refused below as more than one line.
  if (!contents.empty() && contents.back() == '\n') contents.pop_back();
  if (!contents.empty() && contents.back() == '\r') contents.pop_back();
  if (contents.find_first_of("\r\n") != std::string::npos)
    return Refused(shown + ": the password file holds more than one line");
  // Emptiness is checked after the line end is stripped, so a file holding only "\n" is refused as
  // empty.
  if (contents.empty()) return Refused(shown + ": the password file is empty");
  password = std::move(contents);
  return Success();
}
