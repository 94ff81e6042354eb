#!/usr/bin/env python3
"""Writes clinic.csv: a small synthetic CSV file as R's write.csv leaves one, with missing
values (NA), a text column, a logical column and a text class, drawn from a fixed seed."""
import random

rng = random.Random(2027)
print('"wiek","cisnienie","palacz","grupa","wynik"')
for i in range(48):
    c = i % 2
    age = round(rng.gauss(48 + 9 * c, 8))
    pressure = round(rng.gauss(125 + 14 * c, 11), 1)
    smoker = "TRUE" if rng.random() < 0.3 + 0.3 * c else "FALSE"
    group = rng.choice(["A", "B", "C"] if c == 0 else ["B", "C", "C"])
    fields = [str(age), str(pressure), smoker, '"%s"' % group]
    if rng.random() < 0.15:
        fields[rng.randrange(4)] = "NA"
    print(",".join(fields) + ',"%s"' % ("chory" if c else "zdrowy"))
