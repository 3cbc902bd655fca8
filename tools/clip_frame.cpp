// Decodes one frame of a video file into a PNG: shows what a clip export
// really holds after encoding.
//   tarvella_clip_frame <clip> <frame index> <out.png>

#include <QImage>

#include <cstdlib>
#include <exception>
#include <iostream>

#include "media/clip_decoder.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: tarvella_clip_frame <clip> <frame index> <out.png>\n";
        return 2;
    }
    const int wanted = std::atoi(argv[2]);
    try {
        QImage picture;
        const auto info = tarvella::media::decode_clip(
            argv[1],
            [&](int index, const tarvella::media::PictureView& view, int width, int height) {
                if (index == wanted)
                    picture = QImage(view.pixels, width, height, view.bytes_per_line,
                                     QImage::Format_RGB32)
                                  .copy();
            });
        if (picture.isNull()) {
            std::cerr << "the clip has " << info.frames << " frames\n";
            return 1;
        }
        if (!picture.save(argv[3], "PNG")) {
            std::cerr << "cannot write " << argv[3] << "\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
