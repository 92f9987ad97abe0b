// A block's log written by hand, for the replay's tests: Windows line ends,
// a reply that came after midnight (250 ms after its request), an echo,
// unasked lines after a reply that was no reading, and the port lost.
#pragma once

// Its readings are exact decodings of counts: rate 9 and angle 93
// (0.068702 dps, 0.000710 deg), rate -4 and angle 11790000 (-0.030534 dps,
// 90.000000 deg), rate 9 and angle -23579999 (-179.999993 deg).
constexpr char HAND_LOG[] =
    "fopen; COM5, 115200 baud\r\n"
    "fopen success 4\r\n"
    "start sleep\r\n"
    "end sleep\r\n"
    "end init\r\n"
    "0.000000(-1.000000)\t23:59:59.500\t\t:23:59:59.505\t\t:===> 0.068702 dps, 0.000710 deg\r\n"
    "0.100000(0.000000)\t23:59:59.900\t\t:00:00:00.150\t\t:===> -0.030534 dps, 90.000000 deg\r\n"
    "0.200000(0.100000)\t00:00:00.200\t\t:00:00:00.203\t\t:===> 0.068702 dps, -179.999993 deg\r\n"
    "input dropped; 3 bytes: an echo of the request\r\n"
    "0.300000(0.200000)\t00:00:00.300\t\t:00:00:00.302\t\t:===> nan dps, nan deg\r\n"
    "input dropped; 14 bytes: unasked lines\r\n"
    "0.400000(0.300000)\t00:00:00.400\t\t:00:00:00.401\t\t:===> nan dps, nan deg\r\n"
    "port lost; closed\r\n"
    "0.500000(0.400000)\t00:00:00.500\t\t:00:00:00.500\t\t:===> nan dps, nan deg\r\n";
