#pragma once

#include <string>
#include <vector>

namespace kor {

// Splits a command line into words: the program path first (when not null), then each word in
// order. Only the space character separates words. A double quote opens a quoted word that ends at
// the next double quote, without the quotes (two quotes with nothing between give an empty word);
// characters of the same word before the opening quote or after the closing quote are dropped, and
// a quoted word without its closing quote is dropped. A null command line gives no words.
std::vector<std::string> SplitCommandLine(const char* programPath, const char* commandLine);

}  // namespace kor
