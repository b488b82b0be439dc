// Whole files read into memory: the cores given with --core, comment files,
// path lists and password files. Refused (1) when the file is missing,
// damaged (2) when it cannot be read.
#pragma once

#include <string>

#include "common/status.h"

Status ReadWholeFile(const std::string& path, std::string& contents);
Status ReadStandardInput(std::string& contents);
