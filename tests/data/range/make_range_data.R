# Exports the ELISA runs the working-range tests use, from R's datasets:
# DNase run 1 (8 levels in duplicate) and nlme's Relaxin run 1 (cAMP, mostly
# triplicates). Run: Rscript make_range_data.R (needs r-base-core, r-cran-nlme).
library(nlme)
write_run <- function(d, file, x, y) {
  out <- data.frame(x = d[[x]], y = d[[y]])
  write.table(out, file, sep = "\t", quote = FALSE, row.names = FALSE)
}
write_run(subset(DNase, Run == "1"), "dnase1.tsv", "conc", "density")
write_run(subset(Relaxin, Run == "1"), "relaxin1.tsv", "conc", "cAMP")
# All eleven DNase runs, for the pooled variance exponent (docs/working-range.md).
dir.create("dnase_runs", showWarnings = FALSE)
for (r in 1:11)
  write_run(subset(DNase, Run == as.character(r)), sprintf("dnase_runs/dnase%02d.tsv", r),
            "conc", "density")
