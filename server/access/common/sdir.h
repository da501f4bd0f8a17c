/*
 * Scan directions: the values heap and index scans take to move forward,
 * backward, or re-read the current row.
 */
#ifndef ZQ_ACCESS_COMMON_SDIR_H
#define ZQ_ACCESS_COMMON_SDIR_H

typedef enum ScanDirection {
    BackwardScanDirection = -1,
    NoMovementScanDirection = 0,
    ForwardScanDirection = 1
} ScanDirection;

#endif
