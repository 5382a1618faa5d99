// Estimates the time left of a server model download from its progress reports.

export interface DownloadReport {
  received: number;
  total: number | null;
}

export interface DownloadState extends DownloadReport {
  /** Estimated seconds left, or null while unknown. */
  seconds: number | null;
}

const SETTLE_MS = 1500;

export class DownloadEstimator {
  private start: number | null = null;
  private previous: { received: number; time: number } | null = null;
  private rate: number | null = null;

  /** A null report ends the current file and forgets everything. */
  report(report: DownloadReport | null, now: number): DownloadState | null {
    if (!report) {
      this.start = null;
      this.previous = null;
      this.rate = null;
      return null;
    }
    const previous = this.previous;
    if (previous && previous.received <= report.received && report.received > 0 && now > previous.time) {
      const instant = ((report.received - previous.received) * 1000) / (now - previous.time);
      // A rate of 0 (first report, new file) is no history to smooth with.
      this.rate = this.rate ? this.rate * 0.65 + instant * 0.35 : instant;
    } else {
      this.rate = 0;
    }
    this.start ??= now;
    this.previous = { received: report.received, time: now };
    const rate = this.rate;
    const known = report.total !== null && Number.isFinite(report.total);
    const seconds = rate > 0 && now - this.start > SETTLE_MS && known ? Math.ceil(Math.max(0, report.total! - report.received) / rate) : null;
    return { ...report, seconds };
  }
}
