/*
 * Declares the one function shared_main.cpp calls, defined in shared.cpp as Md5StringHex("abc").
 */
#pragma once

#include <string>

std::string SharedAbcHex();
