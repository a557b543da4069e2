// The user's words for why a zip gave no track.
#pragma once

#include <string>

struct ArchiveProblem;

// The problem (and the entry concerned) in a few words, to follow "<file name>: ".
std::string DescribeArchiveProblem(const ArchiveProblem& problem);
