#!/bin/sh
# Regenerates the data and the reference values of the working-range tests.
set -e
cd "$(dirname "$0")"
Rscript make_range_data.R
/usr/bin/python3 make_range_reference.py dnase1.tsv dnase1_reference.tsv \
    0.05 0.1 0.5 1 5 10 -- 0.05 0.3 0.9 1.2,1.25 1.6 0.02,0.021
/usr/bin/python3 make_range_reference.py limit=0.3 relaxin1.tsv relaxin1_reference.tsv \
    0.1 0.5 1 5 20 -- 2.5 5 20 60 90,100,110
