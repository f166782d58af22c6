#pragma once
// The program's version text: shown in the about box and compared with the update server's.
constexpr const char* kProductName = "Tavrolin";
constexpr const char* kProgramVersion = "2.0.0";
