/*
 * Maps a compound code to its mark with a switch: codes 0 to 8 each get fixed letters and an RGB
 * band, and any other code gets a grey "?".
 */
#include "panels/compound_mark.h"

#include <cstring>

namespace tarvella {

CompoundMark compound_mark(int code) {
    switch (code) {
        case 0:
            return {"S", {225, 35, 35}};
        case 1:
            return {"M", {255, 205, 0}};
        case 2:
            return {"H", {240, 240, 240}};
        case 3:
            return {"I", {60, 180, 60}};
        case 4:
            return {"W", {30, 110, 230}};
        case 5:
            return {"HS", {255, 120, 190}};
        case 6:
            return {"US", {160, 70, 220}};
        case 7:
            return {"SS", {225, 35, 35}};
        case 8:
            return {"SH", {255, 130, 30}};
        default:
            return {"?", {150, 150, 150}};
    }
}

// Example: "HS" has length 2, so the result is letter + 1, the string "S".
const char* compound_initial(const CompoundMark& mark) {
    // A pointer to the last character: the rest of the literal ends there too.
    return mark.letter + std::strlen(mark.letter) - 1;
}

}  // namespace tarvella
