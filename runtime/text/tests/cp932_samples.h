// Code page 932 characters whose trail byte looks like ASCII, as bytes written out by hand.
#pragma once

#define HYO "\x95\x5C"     // 表: trail byte "\"
#define SO "\x83\x5C"      // ソ: trail byte "\"
#define A_KANA "\x83\x41"  // ア: trail byte "A"
